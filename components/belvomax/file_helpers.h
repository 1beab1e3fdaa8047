// File helpers: locating files in Max's search path, file dialogs with proposed names and
// types, and small path utilities; in a form that returns texts and one that fills a caller's
// buffer.
#pragma once

#include "belvomax/belvomax.h"

#include <string>

bool LocateFile(t_object *x, t_symbol *name, std::string &path);
std::string FindFile(const char *name);
bool IsAbsolutePath(const char *name);
bool FileExists(const char *path);
// Dialogs: the full path chosen, or empty when cancelled.
std::string SaveDialogSound();
std::string SaveDialogSvg();
std::string SaveDialogMat();
std::string SaveDialogText();
std::string SaveDialogXml();
std::string OpenDialogSound();
std::string OpenDialogAny();

// Into buffer (size characters, always terminated): the buffer, or null when nothing was found
// or chosen or the result does not fit.
char *LocateFileToBuffer(const char *name, char *buffer, long size);
char *PotentialPathToBuffer(const char *name, char *buffer, long size);
char *ImportDialogToBuffer(char *buffer, long size);
char *ExportDialogToBuffer(char *buffer, long size);

// What follows the last "." (GetFileExtension) or path separator (GetFileName); null when there
// is none or nothing follows it.
t_symbol *GetFileExtension(const char *name);
t_symbol *GetFileName(const char *path);
