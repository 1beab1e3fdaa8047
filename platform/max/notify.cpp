// Notifications between objects: clients attached to an object hear what it notifies, and
// "free" when it goes.
#include "environment.h"

#include <algorithm>

namespace qlnmax {
namespace {

// Keeps one process-wide list of client and target pairs and passes a target's notifications to
// its clients through the "notify" method of the client's class. Registering adds a pair and
// detaching removes it; object_notify copies the matching pairs under the mutex, then calls the
// clients with the mutex released. notify_free belongs at the start of an object's teardown, since
// it still sends "free" in the object's name before it drops the pairs.
struct Attachment {
    void *client;
    void *target;
    t_symbol *name_space;
};

struct Attachments {
    std::mutex mutex;
    std::vector<Attachment> list;
};

Attachments &attachments()
{
    static Attachments *a = new Attachments;
    return *a;
}

bool attached(void *client, void *target)
{
    Attachments &a = attachments();
    std::lock_guard<std::mutex> lock(a.mutex);
    return std::any_of(a.list.begin(), a.list.end(),
                       [&](const Attachment &e) { return e.client == client && e.target == target; });
}

using NotifyFn = t_max_err (*)(void *, t_symbol *, t_symbol *, void *, void *);

} // namespace

void notify_free(void *x)
{
    {
        Attachments &a = attachments();
        std::lock_guard<std::mutex> lock(a.mutex);
        if (a.list.empty())
            return;
    }
    // The block above has released the mutex by now, which object_notify needs because it locks
    // the same non-recursive mutex.
    object_notify(x, gensym("free"), nullptr);
    Attachments &a = attachments();
    std::lock_guard<std::mutex> lock(a.mutex);
    // Both sides are matched: a pair left with x as its client would make a later notify read a
    // freed object.
    a.list.erase(std::remove_if(a.list.begin(), a.list.end(),
                                [&](const Attachment &e) { return e.client == x || e.target == x; }),
                 a.list.end());
}

} // namespace qlnmax

using namespace qlnmax;

extern "C" {

t_max_err object_attach_byptr_register(void *x, void *object_to_attach, t_symbol *name_space)
{
    if (!x || !object_to_attach)
        return MAX_ERR_INVALID_PTR;
    // attached locks the mutex itself, so it is called before the lock below. A repeated attach
    // succeeds and keeps the first name_space.
    if (attached(x, object_to_attach))
        return MAX_ERR_NONE;
    Attachments &a = attachments();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.list.push_back({x, object_to_attach, name_space});
    return MAX_ERR_NONE;
}

t_max_err object_detach_byptr(void *x, void *object_to_detach)
{
    Attachments &a = attachments();
    std::lock_guard<std::mutex> lock(a.mutex);
    auto it = std::find_if(a.list.begin(), a.list.end(),
                           [&](const Attachment &e) { return e.client == x && e.target == object_to_detach; });
    if (it == a.list.end())
        return MAX_ERR_GENERIC;
    a.list.erase(it);
    return MAX_ERR_NONE;
}

t_max_err object_notify(void *x, t_symbol *s, void *data)
{
    if (!x)
        return MAX_ERR_INVALID_PTR;
    // A copy, so that a client's notify may attach or detach without deadlocking or upsetting the
    // loop.
    std::vector<Attachment> clients;
    {
        Attachments &a = attachments();
        std::lock_guard<std::mutex> lock(a.mutex);
        for (const Attachment &e : a.list)
            if (e.target == x)
                clients.push_back(e);
    }
    for (const Attachment &e : clients) {
        // an earlier client's notify may have detached this one
        if (!attached(e.client, x))
            continue;
        const t_messlist *m = static_cast<t_object *>(e.client)->o_class->find_method(gensym("notify"));
        if (m)
            reinterpret_cast<NotifyFn>(m->m_fun)(e.client, e.name_space, s, x, data);
    }
    return MAX_ERR_NONE;
}

} // extern "C"
