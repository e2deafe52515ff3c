/*
 * Rounds a scale in percent down to the nearest supported step, with 100 as the lowest result.
 */
#include "soui/skin_pool.h"

#include <iterator>

namespace SOUI {

namespace {
const int kScaleSteps[] = {100, 125, 150, 175, 200, 225, 250, 275, 300, 350, 400, 450, 500, 550, 600};
}

int SSkinPool::NormalizeScale(int scale) {
    int best = kScaleSteps[0];
    for (int step : kScaleSteps) {
        if (step <= scale) best = step;
    }
    return best;
}

}  // namespace SOUI
