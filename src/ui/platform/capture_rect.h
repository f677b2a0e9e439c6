#pragma once
// The part of the screen a capture keeps, shared by the overlay and the cut of the grab.

// Left, top, right, bottom in screen coordinates (logical pixels).
struct CaptureRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const CaptureRect&) const = default;
};
