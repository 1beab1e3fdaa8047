// The analysis part of channel 0's chain, built from parsed arguments for tests: memory input
// channel, FFT front module and FFT analysis (or one derived from it), each connected to the
// one before.
#pragma once

#include <memory>
#include <vector>

#include "../../icanal/MemoryInput.h"
#include "qln/core/Globals.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/frames/AnaFrame.h"
#include "qln/modules/icanal/Canal_Num_Mem.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/parser/checkpar.h"
#include "qln/parser/leccmd.h"

namespace qln_test {

struct AnalysisChain {
  using Factory = QLN_NAMESPACE::Module* (*)(QLN_NAMESPACE::ParametresAnalyseur*, QLN_NAMESPACE::Globals*, int, int);
  // `args` without the program name; `analysis` makes a method derived from the FFT analysis
  // in its place.
  explicit AnalysisChain(std::vector<char const*> args, Factory analysis = nullptr) {
    using namespace QLN_NAMESPACE;
    args.insert(args.begin(), "qln");
    if (!leccmd(static_cast<int>(args.size()), args.data(), &g, false)) checkpar(&g);
    setMemoryInput(g, 1, g.mCanal[0].mWinSamples);
    in.reset(new_canal_num_mem(&g, &g.mCanal[0], 0, 0));
    front.reset(new_raw_fft(&g, 0, 0, g.mAnalyse[0], false));
    front->connect(in->mOutput);
    shell.reset(analysis ? static_cast<Module_Analyseur*>(analysis(&g.mAnalyse[0], &g, 0, 0))
                         : new_fft(&g.mAnalyse[0], &g, 0, 0));
    shell->connect(front->mOutput);
    g.mChannelAnalyses[0].assign(1, nullptr);
  }
  QLN_NAMESPACE::Fft& fft() { return *static_cast<QLN_NAMESPACE::Fft*>(shell->mMethod); }
  QLN_NAMESPACE::AnaFrame& out() { return static_cast<QLN_NAMESPACE::AnaFrame&>(*shell->mOutput); }

  QLN_NAMESPACE::Globals g;
  std::unique_ptr<QLN_NAMESPACE::Module> in;
  std::unique_ptr<QLN_NAMESPACE::Fft_Module> front;
  std::unique_ptr<QLN_NAMESPACE::Module_Analyseur> shell;
};

}  // namespace qln_test
