// Layout sizes: a number with a unit, dp (scaled with the host) or px.
#pragma once

namespace SOUI {

class SLayoutSize {
public:
    enum Unit { px, dp };

    SLayoutSize() = default;
    SLayoutSize(float value, Unit unit) : fSize(value), unit(unit) {}

    // Pixels at a scale in percent: px values stay as written (rounded to the
    // nearest integer); dp values become value * scale / 100, rounded half away
    // from zero, so "-10dp" at 150 is -15 and "1dp" at 125 is 1.
    int toPixelSize(int scale) const;
    bool isZero() const { return fSize == 0.0f; }
    // Parses "12", "12px", "12dp", "-3.5dp"; false (and zero) on other text.
    bool parse(const wchar_t* text);

    float fSize = 0.0f;
    Unit unit = px;
};

}  // namespace SOUI
