/* Max API of the stand-in, files: folders known by path numbers, the search path, and file
 * dialogs, whose answers a host scripts (none scripted: the user cancels). */
#ifndef QLN_PLATFORM_MAX_FILES_H
#define QLN_PLATFORM_MAX_FILES_H

#include "max/max_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MAX_PATH_CHARS 2048
#define MAX_FILENAME_CHARS 512

typedef uint32_t t_fourcc;
#define FOURCC(a, b, c, d) \
    ((t_fourcc)(((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d)))

/* The default folder's path number (the host's working directory unless it set another). */
QLNMAX_EXPORT short path_getdefault(void);
/* folder + "/" + file into name (MAX_PATH_CHARS); 0 on success, non-zero for an unknown path
 * number, a file that is not there (path_topathname only) or a result too long. */
QLNMAX_EXPORT short path_topathname(short path, const char *file, char *name);
QLNMAX_EXPORT short path_topotentialname(short path, const char *file, char *name, short check);
/* The first path separator in name, or null. */
QLNMAX_EXPORT char *path_getseparator(char *name);
/* Looks for the file name (MAX_FILENAME_CHARS) in the default folder, then in the search
 * folders; 0 when found, with its folder's path number and its type code (0 here). */
QLNMAX_EXPORT short locatefile_extended(char *name, short *outvol, t_fourcc *outtype,
                                        const t_fourcc *filetypelist, short numtypes);

/* Dialogs: 0 when the user chose a file (its name in name, its folder's path number in
 * *vol), non-zero when cancelled. name holds a proposed name for the save dialogs. */
QLNMAX_EXPORT short saveasdialog_extended(char *name, short *vol, t_fourcc *type,
                                          t_fourcc *typelist, short numtypes);
QLNMAX_EXPORT short saveas_dialog(char *name, short *vol, short *binptr);
QLNMAX_EXPORT short open_dialog(char *name, short *vol, t_fourcc *type, t_fourcc *typelist,
                                short numtypes);
/* The prompt of the next dialog. */
QLNMAX_EXPORT void open_promptset(const char *prompt);
QLNMAX_EXPORT void saveas_promptset(const char *prompt);

#ifdef __cplusplus
}
#endif

#endif
