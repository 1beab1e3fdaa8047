// The standard handlers on the test external's objects: version and dsp status, reset and
// postattributes with their error texts, getvalueof and setvalueof, presets in a recorded
// binbuf, dump and dumpdict through the dump outlet, and the patcher and thread helpers.
#include "belvo_fixture.h"

#include "belvomax/MaxAttribute.h"
#include "belvomax/dsp_flags.h"
#include "belvomax/handlers.h"

namespace {

using Names = std::vector<std::string>;

class Handlers : public belvotest::Belvo {
protected:
    Names sent_texts() const
    {
        Names out;
        for (const auto &r : sent())
            out.push_back(qlnmax::atoms_text(r.selector, r.atoms));
        return out;
    }
    // getvalueof into fresh memory
    std::vector<t_atom> state(t_object *x)
    {
        // A zero count and a null pointer ask the handler to allocate. The atoms are copied into
        // the vector before the array, which is now the caller's, is freed.
        long ac = 0;
        t_atom *av = nullptr;
        EXPECT_EQ(belvomax_getvalueof(x, &ac, &av), MAX_ERR_NONE);
        std::vector<t_atom> v(av, av + ac);
        sysmem_freeptr(av);
        return v;
    }
};

TEST_F(Handlers, VersionAndDspStatus)
{
    t_object *x = full();
    send(x, "version");
    EXPECT_EQ(posted_texts(), Names{"Version 1.2.3"});
    // This class has no "version" method, since make_class returns before adding the standard
    // ones. The handler is therefore also called directly below, after mark() has set aside
    // anything this send posted.
    send(make("qlntest.belvo.names"), "version");
    mark();
    belvomax_version(make("qlntest.belvo.names"));
    EXPECT_EQ(posted_texts(), (Names{"Couldnt get external version", "unknown version"}));

    // The cast works because the pxobject is the first member of the external's struct.
    auto *p = reinterpret_cast<t_belvomax_pxobject *>(x);
    struct Case {
        int mute, bypass;
        long disabled;
        // Muting, by the flag or by z_disabled, wins over bypass. The last case shows that a flag
        // counts only when it is 1: with 2 in both, processing is reported as enabled.
        const char *first;
    } cases[] = {{0, 0, 0, "dsp processing is enabled"}, {1, 0, 0, "dsp processing is muted"},
                 {0, 0, 1, "dsp processing is muted"},   {0, 1, 0, "dsp processing is bypassed"},
                 {1, 1, 0, "dsp processing is muted"},   {2, 2, 0, "dsp processing is enabled"}};
    for (const Case &c : cases) {
        p->mute = c.mute;
        p->bypass = c.bypass;
        p->ob.z_disabled = c.disabled;
        send(x, "postdspstatus");
        EXPECT_EQ(posted_texts(), (Names{c.first, "dsp is off"})) << c.mute << c.bypass << c.disabled;
    }
    // Audio counts as running while this chain exists, which changes the second posted line from
    // off to on.
    qlnmax::DspChain chain(44100, 64);
    send(x, "postdspstatus");
    EXPECT_EQ(posted_texts()[1], "dsp is on");
}

TEST_F(Handlers, ResetAndPostattributesAndTheirInvalidForms)
{
    t_object *x = full();
    object_attr_setvalueof(x, gensym("a"), 1, belvotest::atoms("0.9").data());
    object_attr_setvalueof(x, gensym("b"), 2, belvotest::atoms("8 9").data());
    // Naming one attribute resets that one alone: a goes back to 0.5 while b keeps 8 9.
    send(x, "reset a");
    EXPECT_EQ(value_text(x, "a") + " / " + value_text(x, "b"), "0.5 / 8 9");
    send(x, "reset");
    EXPECT_EQ(value_text(x, "b"), "1 2");
    // shown is registered without a "default", so there is nothing to go back to.
    send(x, "reset shown");
    EXPECT_EQ(posted_texts(), Names{"attribute shown doesnt have a default value"});
    // These messages take a symbol at most, and the first two forms no second one. The error
    // repeats the whole message, each atom followed by a space, hence the space at the end.
    struct Case {
        const char *message, *error;
    } cases[] = {
        {"reset a b", "invalid message : reset a b "},
        {"reset 3", "invalid message : reset 3 "},
        {"postattributes 3", "invalid message : postattributes 3 "},
        {"postattributes a b", "invalid message : postattributes a b "},
        {"dump 2.5", "invalid message : dump 2.5 "},
    };
    for (const Case &c : cases) {
        send(x, c.message);
        auto p = posted();
        // An assertion and not an expectation, because p[0] is read next.
        ASSERT_EQ(p.size(), 1u) << c.message;
        EXPECT_EQ(p[0].level, qlnmax::Level::Error);
        EXPECT_EQ(p[0].text, c.error);
    }
    send(x, "postattributes b");
    EXPECT_EQ(posted_texts(), Names{"b : 1 2 "});
    send(x, "postattributes");
    EXPECT_EQ(posted_texts().size(), 6u);
    mark();
    // The label is posted even without atoms. "%s two" below has to come out unchanged, which
    // shows that texts are not used as format strings.
    ReportInvalidMessage(x, 0, nullptr, "nothing");
    WarnWithAtoms(x, 2, belvotest::atoms("1 z").data(), "label");
    PostTexts(x, {"one", "%s two"});
    EXPECT_EQ(posted_texts(), (Names{"nothing ", "label : 1 z ", "one", "%s two"}));
}

TEST_F(Handlers, GetvalueofThenSetvalueofRestoresEveryStoredAttribute)
{
    t_object *x = full(), *y = full();
    // Five attributes but six atoms, as b holds two.
    const char *changes[][2] = {{"a", "0.75"}, {"b", "3 4"}, {"c", "hard"}, {"keep", "11"}, {"shown", "5"}};
    for (auto &c : changes) {
        std::vector<t_atom> a = belvotest::atoms(c[1]);
        object_attr_setvalueof(x, gensym(c[0]), long(a.size()), a.data());
    }
    std::vector<t_atom> s = state(x);
    // The state is a bare list without names, in the order in which make_class adds the
    // attributes. secret, opaque, varname and _parameter_longname are left out, and empty
    // contributes no atom.
    EXPECT_EQ(belvotest::text(s), "0.75 3 4 hard 11 5");
    mark();
    // Without names in the list, this works because both objects have the same class and so the
    // same attribute order.
    EXPECT_EQ(belvomax_setvalueof(y, long(s.size()), s.data()), MAX_ERR_NONE);
    EXPECT_TRUE(posted().empty());
    for (auto &c : changes)
        EXPECT_EQ(value_text(y, c[0]), c[1]) << c[0];

    // one atom too many: nothing changes
    t_object *z = full();
    // Seven atoms against the six expected: the list is refused as a whole, since no atom could be
    // matched to its attribute with certainty.
    s.push_back(s.back());
    mark();
    belvomax_setvalueof(z, long(s.size()), s.data());
    EXPECT_EQ(posted_texts(), Names{"setvalueof error (received 7 atoms. 6 atoms were expected)"});
    // These are a new object's values; keep is 0 because its default of 7 is not applied on
    // creation.
    EXPECT_EQ(belvotest::text(state(z)), "0.5 1 2 none 0 0");

    // an atom of another type: its attribute is left as it is, the others are set
    s.pop_back();
    // Atom 1 is the first of b's two. b stays 1 2 as a whole although its second atom is usable,
    // and both atoms are still stepped over, so "hard" reaches c and 11 reaches keep.
    s[1].a_type = A_OBJ;
    s[1].a_w.w_obj = z;
    mark();
    belvomax_setvalueof(z, long(s.size()), s.data());
    EXPECT_EQ(posted_texts(), Names{"unknown atom type in belvomax_setvalueof: b left unchanged"});
    EXPECT_EQ(belvotest::text(state(z)), "0.75 1 2 hard 11 5");

    // a setter that fails is reported by name
    qlnmax::inject_error("object_attr_setvalueof", z, gensym("keep"), MAX_ERR_GENERIC);
    // Read afresh from y, because s still holds the object atom.
    s = state(y);
    mark();
    belvomax_setvalueof(z, long(s.size()), s.data());
    EXPECT_EQ(posted_texts(), Names{"MAX_ERR_GENERIC in object_attr_setvalueof keep"});
}

TEST_F(Handlers, GetvalueofUsesTheCallersArrayOnlyWhenItIsLargeEnough)
{
    t_object *x = full();
    t_atom mine[8]{}, *av = mine;
    // On the way in ac is the capacity of the array, on the way out the number of atoms stored: 8
    // becomes 6.
    long ac = 8;
    belvomax_getvalueof(x, &ac, &av);
    EXPECT_EQ(av, mine);
    EXPECT_EQ(ac, 6);
    EXPECT_EQ(posted_texts(), Names{"belvomax_getvalueof : memory passed in"});
    t_atom small[2]{};
    av = small;
    ac = 2;
    mark();
    belvomax_getvalueof(x, &ac, &av); // would overrun: a new array instead
    // Must stop the test on failure: freeing av below would otherwise free an array on the stack.
    ASSERT_NE(av, small);
    EXPECT_EQ(belvotest::text(std::vector<t_atom>(av, av + ac)), "0.5 1 2 none 0 0");
    sysmem_freeptr(av);
    EXPECT_TRUE(posted().empty());

    mark();
    belvomax_getvalueof(x, nullptr, &av);
    EXPECT_EQ(posted_texts(), Names{"belvomax_getvalueof : there is a problem"});
    // "c" counted but then unreadable
    qlnmax::inject_error("object_attr_getvalueof", x, gensym("c"), MAX_ERR_INVALID_PTR, 1, 2);
    mark();
    // state() also expects MAX_ERR_NONE, so an unreadable attribute is reported but does not fail
    // the call. Six atoms are counted for a, b (two), c, keep and shown; without c five are
    // stored.
    state(x);
    EXPECT_EQ(posted_texts(), (Names{"belvomax_getvalueof : MAX_ERR_INVALID_PTR in object_attr_getvalueof (c)",
                                     "6 atoms allocated but 5 atoms stored by the pattrstorage"}));
}

TEST_F(Handlers, PresetsGoIntoTheRecordedBinbufAndComeBack)
{
    t_object *x = full();
    object_attr_setvalueof(x, gensym("keep"), 1, belvotest::atoms("4").data());
    send(x, "preset"); // no preset object recording: nothing, no error
    EXPECT_TRUE(posted().empty());
    void *b = binbuf_new();
    // A preset object that is recording leaves its binbuf in the s_thing of this symbol, and the
    // handler looks for it there. It is cleared right after the send so that nothing later records
    // into b.
    gensym("_preset")->s_thing = b;
    send(x, "preset");
    gensym("_preset")->s_thing = nullptr;
    auto lines = qlnmax::binbuf_messages(b);
    ASSERT_EQ(lines.size(), 1u);
    // Nine atoms: the object, its class name, "recallpreset" and the six values of the state.
    ASSERT_EQ(lines[0].size(), 9u);
    EXPECT_EQ(lines[0][0].a_type, A_OBJ);
    EXPECT_EQ(lines[0][0].a_w.w_obj, x);
    EXPECT_EQ(belvotest::text(std::vector<t_atom>(lines[0].begin() + 1, lines[0].end())),
              "qlntest.belvo~ recallpreset 0.5 1 2 none 4 0");

    t_object *y = full();
    // The recorded line without object and class name is itself a message that restores the
    // values.
    send(y, "recallpreset 0.5 1 2 none 4 0");
    EXPECT_EQ(value_text(y, "keep"), "4");
    object_free(b);
}

TEST_F(Handlers, DumpSendsTheStateAsOneList)
{
    t_object *ab = make("qlntest.belvo.ab");
    send(ab, "dump");
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].selector, gensym("list"));
    EXPECT_EQ(belvotest::text(s[0].atoms), "a 0.5 , b 1 2 ,");
    // Each attribute gives its name, its values and a comma: three atoms for a and four for b.
    ASSERT_EQ(s[0].atoms.size(), 7u);
    EXPECT_EQ(s[0].atoms[1].a_type, A_FLOAT);
    // Only the first argument is used. A single attribute goes out with its name as the selector
    // and without a comma.
    send(ab, "dump b extra atoms");
    EXPECT_EQ(sent_texts(), Names{"b 1 2"});
    send(ab, "dump zz");
    EXPECT_EQ(posted_texts(), Names{"no attribute zz"});

    // without a dump outlet: one report, nothing sent
    t_object *n = make("qlntest.belvo.names");
    // The class has no "dump" method either, so the handler is called directly.
    belvomax_dump(n, gensym("dump"), 0, nullptr);
    EXPECT_EQ(posted_texts(), Names{"no dump outlet"});
    EXPECT_TRUE(sent().empty());

    // a value that cannot be read: left out, and the count does not match
    qlnmax::inject_error("object_attr_getvalueof", ab, gensym("b"), MAX_ERR_OUT_OF_MEM, 1, 2);
    send(ab, "dump");
    // b is counted but then fails, so just the three atoms of a are ready out of seven. A list
    // that does not match its count is not sent at all.
    EXPECT_EQ(posted_texts(), (Names{"DumpAllAttributes : MAX_ERR_OUT_OF_MEM in object_attr_getvalueof (b)",
                                     "7 atoms allocated but 3 atoms dumped"}));
    EXPECT_TRUE(sent().empty());
    qlnmax::inject_error("object_attr_getvalueof", ab, gensym("a"), MAX_ERR_GENERIC);
    send(ab, "dump a");
    EXPECT_EQ(posted_texts(), Names{"DumpAttribute : MAX_ERR_GENERIC in object_attr_getvalueof (a)"});
}

TEST_F(Handlers, DumpdictSendsARegisteredDictionaryThatIsEmptiedAfterwards)
{
    t_object *x = full();
    Names seen;
    t_dictionary *d = nullptr;
    qlnmax::Listener l;
    // The dictionary is registered only while the message is being sent, so its keys have to be
    // read inside this callback and copied as strings. Each successful lookup retains it and needs
    // the release at the end.
    l.outlet = [&](const qlnmax::OutletRecord &r) {
        if (r.selector != gensym("dictionary") || r.atoms.size() != 1)
            return;
        d = dictobj_findregistered_retain(r.atoms[0].a_w.w_sym);
        if (!d)
            return;
        long n = 0;
        t_symbol **keys = nullptr;
        dictionary_getkeys_ordered(d, &n, &keys);
        for (long i = 0; i < n; ++i)
            seen.push_back(keys[i]->s_name);
        dictionary_freekeys(d, n, keys);
        dictobj_release(d);
    };
    qlnmax::set_listener(l);
    send(x, "dumpdict");
    EXPECT_EQ(seen, (Names{"a", "b", "c", "keep", "shown"}));
    seen.clear();
    send(x, "dumpdict c a");
    // The keys follow the order of the message, not that of the class.
    EXPECT_EQ(seen, (Names{"c", "a"}));
    seen.clear();
    // One atom that is not a symbol makes the whole message invalid; a is not sent either.
    send(x, "dumpdict a 3");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(posted_texts(), Names{"invalid message : dumpdict a 3 "});
    // The listener holds references to locals of this test, so it is removed before they go away.
    qlnmax::set_listener({});

    // sent dictionaries are freed with their registration
    ASSERT_EQ(sent().size(), 0u);
    // sent() covers the last message only; the full record still has the dictionaries sent
    // earlier, and the newest name no longer finds one.
    auto all = qlnmax::outlet_messages();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(dictobj_findregistered_retain(all.back().atoms[0].a_w.w_sym), nullptr);

    t_dictionary *mine = dictionary_new();
    mark();
    DumpDictionary(make("qlntest.belvo.names"), mine);
    qlnmax::inject_error("dictobj_register", mine, nullptr, MAX_ERR_GENERIC);
    DumpDictionary(x, mine);
    EXPECT_EQ(posted_texts(), (Names{"no dump outlet", "couldnt outlet dictionary"}));
    // In both failures the dictionary stays with the caller, who frees it.
    object_free(mine);
}

TEST_F(Handlers, BangsFormattedDumpsPatcherAndThread)
{
    t_object *x = full();
    belvomax_dump_bang(x);
    // Only queued here, so the first check sees one bang; the second arrives when run_qelems runs
    // the queue.
    belvomax_dump_bang_deferred(x);
    DumpAnythingFormatted(x, gensym("f"), "if", 2, 3, 0.5);
    // A count of 0 sends the selector alone and never reads the null pointer.
    DumpFloats(x, gensym("g"), 0, nullptr);
    EXPECT_EQ(sent_texts(), (Names{"bang", "f 3 0.5", "g"}));
    mark();
    EXPECT_TRUE(qlnmax::qelems_pending());
    qlnmax::run_qelems(0);
    EXPECT_EQ(sent_texts(), Names{"bang"});
    DumpLongs(make("qlntest.belvo.names"), gensym("l"), 0, nullptr); // no outlet: nothing

    // Without a patcher the title is empty and setting it has no effect.
    EXPECT_EQ(GetPatcherTitle(x), "");
    SetPatcherTitle(x, "ignored");
    t_object *p = qlnmax::patcher_new("main", "/patches/main.maxpat");
    qlnmax::set_patcher(x, p);
    EXPECT_EQ(GetPatcherName(x), "main");
    EXPECT_EQ(GetPatcherFilePath(x), "/patches/main.maxpat");
    EXPECT_EQ(GetPatcherFileName(x), "main.maxpat");
    SetPatcherTitle(x, "a title");
    EXPECT_EQ(GetPatcherTitle(x), "a title");

    EXPECT_FALSE(IsTimerThread());
    // While this object exists the current thread counts as the scheduler's.
    qlnmax::Context timer(qlnmax::Role::Scheduler, 0);
    EXPECT_TRUE(IsTimerThread());
}

} // namespace
