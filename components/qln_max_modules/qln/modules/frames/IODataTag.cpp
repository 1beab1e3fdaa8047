// The whole-frame records: their frames are made with the record.
#include "qln/modules/frames/IODataTag.h"

#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FftFrame.h"

QLN_BEGIN_NAMESPACE

DataFrameTagged::DataFrameTagged(int size) : IODataTag(eDataFrameTag), frame(new DataFrameAna(size, 0)) {}
DataFrameTagged::~DataFrameTagged() = default;

FftFrameTagged::FftFrameTagged(int size) : IODataTag(eFftFrameTag), frame(new FftFrame(size)) {}
FftFrameTagged::~FftFrameTagged() = default;

QLN_END_NAMESPACE
