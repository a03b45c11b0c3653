#pragma once
// The entry point of the OpenCV camera-source module: makes a source of the given kind
// (FrameSource::Kind as an int) for a device, video or picture file name; null on failure. The
// caller owns the result and deletes it through FrameSource's virtual destructor.

#define VELUNA_OPENCV_SOURCE_ENTRY velunaMakeOpenCvSource
#define VELUNA_OPENCV_SOURCE_SYMBOL "velunaMakeOpenCvSource"
