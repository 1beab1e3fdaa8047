// The engine's versioned namespace: every public engine name lives in it, so two builds
// of different versions can be linked into one host without clashing.
#pragma once

#define QLN_NAMESPACE qln_2_99_139
#define QLN_BEGIN_NAMESPACE namespace qln_2_99_139 {
#define QLN_END_NAMESPACE }

// Major and minor version as they appear in the catalogue's directory name ("qln2.99").
#define QLN_VERSION_MAJOR_MINOR "2.99"
