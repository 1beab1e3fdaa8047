// qiv.centroid~'s splash window on the scheduler's logical time, as the stand-in records it: one
// window for the first of two instances with its boxes, the drop-in fade of 20 steps, the
// fade-out 2000 ms after the show and the close, a double-click on the image, opening again, and
// the instance or the user closing it.
#include "centroid_fixture.h"
#include "qiv_splash.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>

namespace {

using qivtest::CentroidFixture;
using qlnmax::UiCall;

constexpr double kW = 400, kH = 200; // the image resource
// the stand-in's default work area: 0, 25, 1920 x 1055
constexpr double kLeft = 0 + 1920 * 0.5 - kW * 0.5;
constexpr double kCentreTop = 25 + 1055 * 0.5 - kH * 0.5;

// the curves as their definitions give them, written apart from the external's
double quintic(double t) { return std::pow(t - 1, 5) + 1; }
double bounce(double t)
{
    const double k = 7.5625, d = 2.75;
    if (t < 1 / d)
        return k * t * t;
    if (t < 2 / d)
        return k * (t - 1.5 / d) * (t - 1.5 / d) + 0.75;
    if (t < 2.5 / d)
        return k * (t - 2.25 / d) * (t - 2.25 / d) + 0.9375;
    return k * (t - 2.625 / d) * (t - 2.625 / d) + 0.984375;
}
double inout(double t) { return t - std::sin(2 * M_PI * t) / (2 * M_PI); }

std::vector<t_atom> floats(std::initializer_list<double> v)
{
    std::vector<t_atom> out;
    for (double d : v) {
        t_atom a;
        atom_setfloat(&a, d);
        out.push_back(a);
    }
    return out;
}

// Atoms as a message box shows them, types kept: floats with a point ("0.", "452.5"), longs
// without, symbols with blanks or none quoted.
std::string text_of(const std::vector<t_atom> &atoms)
{
    std::string out;
    for (const t_atom &a : atoms) {
        if (!out.empty())
            out += ' ';
        char b[64];
        if (a.a_type == A_LONG) {
            std::snprintf(b, sizeof b, "%lld", (long long)a.a_w.w_long);
            out += b;
        } else if (a.a_type == A_FLOAT) {
            std::snprintf(b, sizeof b, "%.10g", a.a_w.w_float);
            out += b;
            if (!std::strpbrk(b, ".e"))
                out += '.';
        } else if (a.a_type == A_SYM) {
            std::string t = a.a_w.w_sym->s_name;
            out += t.empty() || t.find(' ') != std::string::npos ? '"' + t + '"' : t;
        } else {
            out += '?';
        }
    }
    return out;
}

class SplashWindow : public CentroidFixture {
protected:
    void SetUp() override
    {
        qlnmax::add_image_resource("qiv_splash", long(kW), long(kH)); // before the external loads
        CentroidFixture::SetUp();
        gensym("qiv_descriptors_post_string")->s_thing = nullptr; // a new run of Max
        now_ = 0;
    }
    // Logical time up to `until`: scheduler tasks at their time, the main thread's queue after
    // each, as the host's single-threaded run does.
    void advance(double until)
    {
        for (;;) {
            if (qlnmax::run_qelems(now_))
                continue;
            const double t = qlnmax::next_task_time();
            if (t > until)
                break;
            now_ = std::max(now_, t);
            qlnmax::run_due_tasks(now_);
        }
        now_ = until;
    }
    t_qiv_centroid *make()
    {
        qlnmax::Context main(qlnmax::Role::Main, now_);
        return outside();
    }
    static t_qiv_splash *controller(t_qiv_centroid *x)
    {
        return reinterpret_cast<t_qiv_splash *>(object_attr_getobj(x, gensym("splash")));
    }
    static std::vector<UiCall> calls(const std::string &what, const std::string &first_atom = "")
    {
        std::vector<UiCall> out;
        for (auto &c : qlnmax::ui_calls())
            if (c.call == what && (first_atom.empty() || (!c.atoms.empty() && text_of({c.atoms[0]}) == first_atom)))
                out.push_back(c);
        return out;
    }
    // the "window size" moves, and the alphas the comments were given (two a step), in order
    static std::vector<UiCall> moves()
    {
        std::vector<UiCall> out;
        for (auto &c : calls("message", "window"))
            if (c.atoms.size() == 6 && text_of({c.atoms[1]}) == "size")
                out.push_back(c);
        return out;
    }
    static std::vector<double> rects_top(const std::vector<UiCall> &m)
    {
        std::vector<double> out;
        for (auto &c : m)
            if (c.atoms.size() == 6 && text_of({c.atoms[1]}) == "size")
                out.push_back(atom_getfloat(&c.atoms[3]));
        return out;
    }
    static std::vector<double> text_alphas()
    {
        std::vector<double> out;
        for (auto &c : qlnmax::ui_calls())
            if (c.call == "attr" && c.atoms.size() == 5 && text_of({c.atoms[0]}) == "textcolor")
                out.push_back(atom_getfloat(&c.atoms[4]));
        return out;
    }
    double now_ = 0;
};

// The positions the animation steps through: single-precision sums of its step.
std::vector<float> positions(float from, float step)
{
    std::vector<float> t;
    for (float p = from;;) {
        t.push_back(p);
        p += step;
        if (p <= 0 || p >= 1)
            return t;
    }
}

TEST_F(SplashWindow, TheFirstInstanceShowsTheWindowWithItsBoxesDropsItInAndClosesItAfterTheFadeOut)
{
    t_qiv_centroid *x = make();
    t_qiv_splash *s = controller(x);
    ASSERT_NE(s, nullptr);
    t_qiv_centroid *second = make(); // shows nothing by itself
    ASSERT_NE(controller(second), nullptr);
    advance(999);
    EXPECT_TRUE(calls("jpatcher").empty());
    advance(1000);
    auto made = calls("jpatcher");
    ASSERT_EQ(made.size(), 1u);
    ASSERT_NE(s->s_window, nullptr);
    EXPECT_EQ(made[0].object, s->s_window);
    EXPECT_EQ(made[0].time, 1000);
    // centred in the work area, from the dictionary of parsed "@key values" groups
    char defrect[128];
    std::snprintf(defrect, sizeof defrect, "@defrect %s ", text_of(floats({kLeft, kCentreTop, kW, kH})).c_str());
    EXPECT_EQ(text_of(made[0].atoms),
              std::string(defrect) + "@title qiv_splash @bgcolor 0. 0. 0. 0. @orderfront 1 @enablehscroll 0 "
                                     "@enablevscroll 0 @presentation 0 @boxfadetime 0 @toolbarid \"\"");
    // the window's set-up, in order, then the three boxes
    std::vector<std::string> setup;
    for (auto &c : qlnmax::ui_calls())
        if (c.object == s->s_window && (c.call == "message" || c.call == "attr"))
            setup.push_back(text_of(c.atoms));
    ASSERT_GE(setup.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(setup.begin(), setup.begin() + 5),
              (std::vector<std::string>{"window notitle", "window exec", "noedit 1", "vis", "topmost 1"}));
    auto boxes = calls("newobject");
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(std::regex_match(boxes[0].text,
                                 std::regex("@maxclass comment @text \"v1\\.0gm3 - [A-Z][a-z]{2} [ 0-9]\\d \\d{4} - "
                                            "\\d\\d:\\d\\d:\\d\\d\" @patching_rect 20\\. 14\\. 200 200 @textcolor "
                                            "0\\.75 0\\.8 0\\.85 0\\. @fontname Arial @fontsize 11 @fontface 2")))
        << boxes[0].text;
    EXPECT_TRUE(std::regex_match(boxes[1].text,
                                 std::regex("@maxclass comment @text \"[^\"]+\" @patching_rect 260\\. 14\\. 200 200 "
                                            "@textcolor 0\\.75 0\\.80 0\\.85 0\\. @fontname Arial @fontsize 11 "
                                            "@fontface 2")))
        << boxes[1].text;
    EXPECT_EQ(boxes[2].text, "@maxclass qiv_splash_ui @patching_rect 0. 0. 400.000000 200.000000 @alpha 0.");
    EXPECT_EQ(qlnmax::window_boxes(s->s_window),
              (std::vector<t_object *>{s->s_version, s->s_credit, s->s_image}));
    auto *image = reinterpret_cast<t_qiv_splash_ui *>(s->s_image);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->u_box.b_flags, 15);
    EXPECT_EQ(image->u_box.b_patcher, s->s_window);
    EXPECT_EQ(image->u_owner, s);
    EXPECT_TRUE(image->u_box.b_ready);
    EXPECT_EQ(image->u_box.b_rect.width, kW);
    EXPECT_EQ(qlnmax::class_attr_attribute(object_class(image), gensym("alpha"), gensym("paint")).size(), 1u);
    const size_t redraws_at_show = calls("redraw").size(); // "@alpha 0." at creation

    // fade-in: 20 steps of 25 ms; each moves the window to the bounce of the position (from the
    // top edge of the screen, in absolute coordinates) and sets the quintic of it as alpha
    advance(1999);
    const auto in = positions(0, 0.05f);
    ASSERT_EQ(in.size(), 20u);
    auto m = moves();
    auto tops = rects_top(m);
    ASSERT_EQ(tops.size(), 20u);
    auto alphas = text_alphas(); // two comments per step
    ASSERT_EQ(alphas.size(), 40u);
    for (size_t k = 0; k < 20; ++k) {
        SCOPED_TRACE("fade-in step " + std::to_string(k));
        EXPECT_NEAR(tops[k], kCentreTop * bounce(in[k]), 1e-9);
        EXPECT_NEAR(alphas[2 * k], quintic(in[k]), 1e-9);
        EXPECT_NEAR(alphas[2 * k + 1], quintic(in[k]), 1e-9);
    }
    for (size_t k = 0; k < m.size(); ++k)
        EXPECT_DOUBLE_EQ(m[k].time, 1025 + 25.0 * double(k));
    // each move is made to happen by "window exec", as the set-up's title change was
    size_t execs = 0;
    for (auto &c : calls("message", "window"))
        execs += text_of(c.atoms) == "window exec";
    EXPECT_EQ(execs, 1u + 20u);
    EXPECT_EQ(tops.front(), 0); // the top edge of the screen
    EXPECT_LT(tops.back(), kCentreTop); // the last step stops short of the centre
    EXPECT_EQ(s->s_position, 1.0f);
    EXPECT_FLOAT_EQ(reinterpret_cast<t_qiv_splash_ui *>(s->s_image)->u_alpha, float(quintic(in.back())));
    // each step's alpha redraws the image box, and only it
    auto redraws = calls("redraw");
    EXPECT_EQ(redraws.size() - redraws_at_show, 20u);
    for (auto &r : redraws)
        EXPECT_EQ(r.object, s->s_image);
    EXPECT_NEAR(atom_getfloat(&m.back().atoms[2]), kLeft, 1e-9);
    EXPECT_NEAR(atom_getfloat(&m.back().atoms[4]), kLeft + kW, 1e-9);

    // the image box draws the image at its alpha into its rectangle moved to the origin
    qlnmax::paint_box(s->s_image);
    auto rgba = calls("set_source_rgba");
    auto draw = calls("image_surface_draw");
    ASSERT_EQ(rgba.size(), 1u);
    ASSERT_EQ(draw.size(), 1u);
    EXPECT_EQ(text_of(rgba[0].atoms), "0. 0. 0. " + text_of({rgba[0].atoms[3]}));
    EXPECT_NEAR(atom_getfloat(&rgba[0].atoms[3]), quintic(in.back()), 1e-6);
    EXPECT_EQ(text_of(draw[0].atoms), "0. 0. 400. 200. 0. 0. 400. 200.");
    EXPECT_EQ(draw[0].text, "qiv_splash");

    // fade-out: the show clock 2000 ms after the show, the first step 20 ms later, then every
    // 25 ms, 51 steps in all; the window stays put and closes after the last
    const size_t moves_in = moves().size();
    const auto out = positions(1, -0.02f);
    ASSERT_EQ(out.size(), 51u);
    advance(3000 + 20 + 25 * 49);
    EXPECT_NE(s->s_window, nullptr);
    advance(3000 + 20 + 25 * 50);
    EXPECT_EQ(s->s_window, nullptr);
    EXPECT_EQ(moves().size(), moves_in); // no move while fading out
    alphas = text_alphas();
    ASSERT_EQ(alphas.size(), 40u + 2 * 51);
    for (size_t k = 0; k < 51; ++k)
        EXPECT_NEAR(alphas[40 + 2 * k], inout(out[k]), 1e-9) << "fade-out step " << k;
    auto freed = calls("free");
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0].object, made[0].object);
    EXPECT_DOUBLE_EQ(freed[0].time, 3000 + 20 + 25 * 50);
    EXPECT_EQ(s->s_position, 0.0f);
    EXPECT_EQ(s->s_showpending, 0);
    // every window and box change was made in the main thread
    for (auto &c : qlnmax::ui_calls())
        EXPECT_EQ(c.role, qlnmax::Role::Main) << c.call << " at " << c.time;
    EXPECT_EQ(qlnmax::next_task_time(), INFINITY);
    EXPECT_EQ(calls("jpatcher").size(), 1u); // one window for the two instances
    EXPECT_EQ(controller(second)->s_window, nullptr);
}

TEST_F(SplashWindow, ADoubleClickOnTheImageWhileFadingInFadesOutFromThere)
{
    t_qiv_centroid *x = make();
    t_qiv_splash *s = controller(x);
    advance(1000 + 25 * 6 + 10); // six fade-in steps
    ASSERT_NE(s->s_image, nullptr);
    const float at = s->s_position;
    EXPECT_FLOAT_EQ(at, 0.3f);
    const size_t before = text_alphas().size();
    qlnmax::Context main(qlnmax::Role::Main, now_);
    qlnmax::doubleclick_box(s->s_image, t_pt{10, 10});
    const double clicked = now_;
    advance(clicked + 19);
    EXPECT_EQ(text_alphas().size(), before); // the pending fade-in step was replaced
    const auto out = positions(at, -0.02f);
    advance(clicked + 20 + 25 * double(out.size()));
    EXPECT_EQ(s->s_window, nullptr);
    auto alphas = text_alphas();
    ASSERT_EQ(alphas.size(), before + 2 * out.size());
    for (size_t k = 0; k < out.size(); ++k)
        EXPECT_NEAR(alphas[before + 2 * k], inout(out[k]), 1e-9) << "step " << k;
    EXPECT_NEAR(alphas[before], inout(0.3), 1e-6);
    EXPECT_EQ(calls("free").size(), 1u);
}

TEST_F(SplashWindow, DblclickOnTheInstanceOpensTheWindowAgainAndAnOpenWindowHidesAgainLater)
{
    t_qiv_centroid *x = make();
    t_qiv_splash *s = controller(x);
    advance(5000);
    ASSERT_EQ(calls("free").size(), 1u);
    auto dblclick = (void (*)(void *))class_method(object_class(x), gensym("dblclick"));
    {
        qlnmax::Context main(qlnmax::Role::Main, now_);
        dblclick(x);
    }
    advance(5000);
    ASSERT_EQ(calls("jpatcher").size(), 2u);
    EXPECT_NE(s->s_window, nullptr);
    advance(5000 + 25 * 20);
    EXPECT_EQ(s->s_position, 1.0f);
    EXPECT_EQ(rects_top(moves()).size(), 40u);
    // again while open: "vis", and the fade-out 2000 ms after it
    advance(6000);
    {
        qlnmax::Context main(qlnmax::Role::Main, now_);
        dblclick(x);
    }
    advance(6000);
    EXPECT_EQ(calls("message", "vis").size(), 3u);
    EXPECT_EQ(calls("jpatcher").size(), 2u);
    advance(8000 + 19);
    EXPECT_EQ(s->s_position, 1.0f);
    advance(8000 + 20 + 25 * 50);
    EXPECT_EQ(s->s_window, nullptr);
    EXPECT_EQ(calls("free").size(), 2u);
}

TEST_F(SplashWindow, FreeingTheInstanceWhileOpenClosesTheWindowAndItsClocks)
{
    t_qiv_centroid *x = make();
    t_qiv_splash *s = controller(x);
    advance(1100);
    ASSERT_NE(s->s_window, nullptr);
    const t_object *window = s->s_window;
    {
        qlnmax::Context main(qlnmax::Role::Main, now_);
        object_free(x);
    }
    auto freed = calls("free");
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0].object, window);
    EXPECT_EQ(qlnmax::next_task_time(), INFINITY); // both clocks gone
    EXPECT_FALSE(qlnmax::qelems_pending());        // and the deferred steps with them
    const size_t n = qlnmax::ui_calls().size();
    advance(6000);
    EXPECT_EQ(qlnmax::ui_calls().size(), n);
}

TEST_F(SplashWindow, AWindowTheUserClosedIsLeftAloneByTheRestOfTheAnimation)
{
    t_qiv_centroid *x = make();
    t_qiv_splash *s = controller(x);
    advance(1100);
    t_object *window = s->s_window;
    ASSERT_NE(window, nullptr);
    {
        qlnmax::Context main(qlnmax::Role::Main, now_);
        object_free(window); // closed by its close button: the controller hears "free"
    }
    EXPECT_EQ(s->s_window, nullptr);
    EXPECT_EQ(s->s_image, nullptr);
    const size_t n = qlnmax::ui_calls().size();
    advance(6000); // the remaining steps find no window
    EXPECT_EQ(qlnmax::ui_calls().size(), n);
    // and "open" builds a new one
    t_atom a;
    atom_setobj(&a, s);
    {
        qlnmax::Context main(qlnmax::Role::Main, now_);
        object_method_typed(s, gensym("open"), 1, &a, nullptr);
    }
    advance(6000);
    EXPECT_EQ(calls("jpatcher").size(), 2u);
    object_free(x);
}

} // namespace
