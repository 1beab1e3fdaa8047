// qiv.centroid~ instances made inside the host's pfft~ emulation or alone, and DSP chains built
// on them with chosen inlets connected, in either chain.
#pragma once

#include "Pfft.h"
#include "max/max_host.h"
#include "qiv_centroid.h"

#include <gtest/gtest.h>

#include <memory>

namespace qivtest {

class CentroidFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        qlnmax::reset();
        qlnmax::add_external_folder(QLN_TEST_EXTERNALS);
    }
    void TearDown() override
    {
        chain_.reset();
        pfft_.reset();
        qlnmax::reset();
    }
    qlnhost::Pfft &pfft(int fftsize = 1024, int overlap = 4)
    {
        if (!pfft_)
            pfft_ = std::make_unique<qlnhost::Pfft>(fftsize, overlap);
        return *pfft_;
    }
    t_qiv_centroid *inside()
    {
        return static_cast<t_qiv_centroid *>(pfft().make(gensym("qiv.centroid~")));
    }
    t_qiv_centroid *outside()
    {
        return static_cast<t_qiv_centroid *>(object_new_typed(CLASS_BOX, gensym("qiv.centroid~"), 0, nullptr));
    }
    // A chain of x alone with the given inlets connected, on vectors of n bins.
    qlnmax::DspChain &compile(t_qiv_centroid *x, bool bits32, std::vector<int> inlets, double sr, long n)
    {
        qlnmax::DspSetup s;
        s.bits32 = bits32;
        s.objects = {&x->x_obj.z_ob};
        s.connected[x] = std::move(inlets);
        chain_.reset();
        chain_ = std::make_unique<qlnmax::DspChain>(sr, n, s);
        return *chain_;
    }

    std::unique_ptr<qlnhost::Pfft> pfft_;
    std::unique_ptr<qlnmax::DspChain> chain_;
};

} // namespace qivtest
