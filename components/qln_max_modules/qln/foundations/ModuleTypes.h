// The module-type vocabulary: the codes of module types, analysis methods and mixer models,
// and the small text-to-code tables for tremolo waves and analysis masks.
#pragma once

#include <string>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// The high byte is the family. An "_inv" analysis is its analysis code + 0x10.
enum ModuleTypesE {
  // sound channels
  eNumNum = 0x001,
  eNumPos = 0x002,
  eNumMem = 0x003,
  // analyses
  eFft = 0x100,
  eCed = 0x101,
  eF0 = 0x102,
  eFormantCed = 0x103,
  eLpc = 0x104,
  eFormantLpc = 0x105,
  eFreeze = 0x106,
  eMask = 0x107,
  eNewFreeze = 0x108,
  ePic = 0x109,
  eReasFft = 0x10A,
  eTEnv = 0x10B,
  eFormantTEnv = 0x10C,
  eDap = 0x10D,
  eCedInv = 0x111,
  eF0p = 0x112,
  eLpcInv = 0x114,
  eTEnvInv = 0x11B,
  eDapInv = 0x11D,
  // filters
  eBande = 0x200,
  eGabarit = 0x201,
  eHarmony = 0x202,
  eBreakpt = 0x203,
  eAr = 0x204,
  eSurface = 0x205,
  eFifof = 0x206,
  eFof = 0x207,
  eComgab = 0x208,
  eClip = 0x209,
  eDenoise = 0x20A,
  eFshift = 0x20B,
  eSub = 0x20C,
  eEnvscal = 0x20D,
  eVconv = 0x20E,
  // mixer models
  eCross = 0x300,
  eAdd = 0x301,
  eMul = 0x302,
  eAMul = 0x312,
  ePMul = 0x322,
  // amplitude modules
  eEnvelop = 0x600,
  eGain = 0x601,
  eFilter = 0x602,
  eTremolo = 0x603,
  // no text gives it: set by the factory of the connector between two thread parts
  eThreadConnect = 0x800,
  eRaw = 0xA00,
  eUnknownModuleType = 0xB00,
};

// Tremolo wave types.
enum AmpliTypeE { eSinus = 0, eCarre = 1, eScie = 2, eTriangle = 3 };

// Analysis mask bits; "all" is frequency and weight.
enum AnaMaskE { eMaskAmp = 1, eMaskFreq = 2, eMaskWeight = 4, eMaskAll = 6, eMaskUnknown = 8 };

// The code of a module type text; option words ("-noex", "-transp", ...) attached to the
// names that take them are ignored. Any other text gives eUnknownModuleType.
ModuleTypesE chainetocode(std::string const& text);

// Removes the first occurrence of `option` from `text` and sets `found`; leaves `text`
// alone and clears `found` when it does not occur. An empty option counts as found.
std::string& detect_filter_option(std::string& text, std::string const& option, bool& found);

// The tremolo wave of a word; any other word warns and gives eSinus.
int ampliChaineToType(std::string const& word);

// The analysis mask of a word.
AnaMaskE chartomask(std::string const& word);

QLN_END_NAMESPACE
