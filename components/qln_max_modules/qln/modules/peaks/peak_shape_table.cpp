// The per-input table of peak-shape models, filled at connection.
#include "qln/modules/peaks/peak_shape_table.h"

#include <memory>
#include <mutex>

#include "libfft/SWindow.h"
#include "qln/core/Globals.h"
#include "qln/modules/peaks/PeakSLInfo2.h"

QLN_BEGIN_NAMESPACE

void fillPeakShapes(Globals& g, int input, int fftSize, int zeroPadding, int templateCount, double maxSlope) {
  // Modules of several chain parts may connect at once.
  std::lock_guard<std::mutex> lock(g.mWindowMutex[input]);
  auto& shapes = g.mPeakShapes[input];
  std::vector<SWindow> const& windows = g.mWindows[input];
  if (shapes.empty() || shapes[0]) return;
  for (size_t i = 0; i < shapes.size() && i < windows.size(); ++i) {
    SWindow const& w = windows[i];
    int const L = w.size();
    // A window longer than the transform leaves no whole zero padding of its own: 1 then.
    int const ratio = L > 0 ? fftSize / L : 0;
    int k = ratio > 0 ? zeroPadding / ratio : 1;
    if (k < 1) k = 1;
    auto model = std::make_unique<PeakSLInfo2<float>>();
    model->init(w.window(), fftSize * k, k, w.type(), templateCount, maxSlope, 0.0, nullptr);
    shapes[i] = std::move(model);
  }
}

QLN_END_NAMESPACE
