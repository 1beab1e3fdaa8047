// Error injection: makes chosen Max API calls fail with a chosen code, so that the error paths
// of code written against the stand-in can be reached in tests.
#include "environment.h"

namespace qlnmax {
namespace {

struct Injection {
    std::string call;
    const void *object;
    t_symbol *name;
    t_max_err code;
    int times; // < 0: for good
    int skip;  // calls that go through first
};

struct Injections {
    std::mutex mutex;
    std::vector<Injection> list;
    std::atomic<bool> any{false}; // the calls that consult it may run in a block: no lock then
};

Injections &injections()
{
    static Injections *i = new Injections;
    return *i;
}

} // namespace

void inject_error(const std::string &call, const void *object, t_symbol *name, t_max_err code, int times,
                  int skip)
{
    Injections &in = injections();
    std::lock_guard<std::mutex> lock(in.mutex);
    in.list.push_back({call, object, name, code, times, skip});
    in.any.store(true);
}

void clear_injected_errors()
{
    Injections &in = injections();
    std::lock_guard<std::mutex> lock(in.mutex);
    in.list.clear();
    in.any.store(false);
}

t_max_err injected_error(const char *call, const void *x, t_symbol *name)
{
    Injections &in = injections();
    if (!in.any.load())
        return MAX_ERR_NONE;
    std::lock_guard<std::mutex> lock(in.mutex);
    for (auto it = in.list.begin(); it != in.list.end(); ++it) {
        if (it->call != call || (it->object && it->object != x) || (it->name && it->name != name))
            continue;
        if (it->skip > 0) {
            --it->skip;
            return MAX_ERR_NONE;
        }
        t_max_err code = it->code;
        if (it->times > 0 && --it->times == 0)
            in.list.erase(it);
        in.any.store(!in.list.empty());
        return code;
    }
    return MAX_ERR_NONE;
}

} // namespace qlnmax
