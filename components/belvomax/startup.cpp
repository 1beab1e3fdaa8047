// The library's start-up: the common symbols, the keyword table, and the error-code texts.
#include "belvomax/belvomax.h"

t_belvomax_symbols *_belvomax_symbols = nullptr;
t_common_symbols_table *_common_symbols = nullptr;

t_belvomax_symbols *belvomax_symbols_init()
{
    // one table for the process: a second start-up interns the same symbols into it again
    static t_belvomax_symbols table;
#define BELVOMAX_KEYWORD(member, text) table.member = gensym(text);
#include "belvomax/keywords.def"
#undef BELVOMAX_KEYWORD
    return &table;
}

void belvomax_init()
{
    _common_symbols = common_symbols_gettable();
    _belvomax_symbols = belvomax_symbols_init();
}

namespace belvomax {

const char *error_code_text(t_max_err code)
{
    switch (code) {
    case MAX_ERR_NONE: return "MAX_ERR_NONE";
    case MAX_ERR_GENERIC: return "MAX_ERR_GENERIC";
    case MAX_ERR_INVALID_PTR: return "MAX_ERR_INVALID_PTR";
    case MAX_ERR_DUPLICATE: return "MAX_ERR_DUPLICATE";
    case MAX_ERR_OUT_OF_MEM: return "MAX_ERR_OUT_OF_MEM";
    default: return "unknown MAX_ERR";
    }
}

} // namespace belvomax
