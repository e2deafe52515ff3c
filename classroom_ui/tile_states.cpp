/*
 * Turns what is known of a user's camera into tile pictures and a log marker by scanning one
 * constant table from top to bottom. The first row whose conditions all hold decides, so row order
 * is part of the logic: narrow rows must stay above the wider ones that would otherwise swallow
 * them. No state is kept between calls, so the answer depends only on the table and the input.
 * When nothing is to change, the caller's outputs are left as they were.
 */
#include "classroom_ui/tile_states.h"

#include <cstddef>

namespace {

// A condition of a row: the input must be false, true, or anything.
enum ETri : signed char { kNo = 0, kYes = 1, kAny = -1 };

// Lies outside the camera values 0, 1 and 2, so a row that ignores the camera differs from one
// that asks for "not reported" (0).
const int kAnyCamera = -1;

struct SCameraStateRow {
    ETri online;
    int camera;
    ETri opening;
    ETri started;
    ETri local;
    ETri sharer;
    ETri sharedCameraShown;
    const char* marker;  // null: the row changes nothing
    STilePictures pictures;
};

// The order is no-video, loading, placeholder; showing video means hiding all three.
const STilePictures kVideo = {false, false, false};
const STilePictures kNoVideo = {true, false, true};
const STilePictures kLoading = {false, true, true};

// clang-format off
//  online camera      opening started local sharer shown   marker          pictures
const SCameraStateRow kTeacherByTeacher[] = {
    {kYes, 1,          kAny,   kAny,   kAny, kAny,  kAny,  "---1---",      kVideo},
    {kYes, 2,          kYes,   kAny,   kAny, kAny,  kAny,  "---2---",      kLoading},
    {kYes, 2,          kNo,    kAny,   kAny, kAny,  kAny,  "---3---",      kNoVideo},
    {kYes, 0,          kAny,   kAny,   kAny, kAny,  kAny,  nullptr,        kVideo},
    {kNo,  kAnyCamera, kAny,   kAny,   kAny, kAny,  kAny,  "---4---",      kNoVideo},
};

// A student never gets the loading picture here: a closed camera gives no video whatever `opening`
// says. Camera 0 while online matches no row, which ends like the null-marker row of the teacher's
// table.
const SCameraStateRow kTeacherByStudent[] = {
    {kYes, 1,          kAny,   kAny,   kAny, kAny,  kAny,  "---1---",      kVideo},
    {kYes, 2,          kAny,   kAny,   kAny, kAny,  kAny,  "---3---",      kNoVideo},
    {kNo,  kAnyCamera, kAny,   kAny,   kAny, kAny,  kAny,  "---4---",      kNoVideo},
};

// The offline row comes first, so the rows below can leave `online` open. Example: camera 1, class
// started, sharer, share shown fails the `sharer` = kNo row and takes the next one, no video; with
// the share not shown it falls through to "---1-1---" and keeps the video.
const SCameraStateRow kStudentByTeacher[] = {
    {kNo,  kAnyCamera, kAny,   kAny,   kAny, kAny,  kAny,  "---5---",      kNoVideo},
    {kAny, 1,          kAny,   kYes,   kAny, kNo,   kAny,  "---1---",      kVideo},
    {kAny, 1,          kAny,   kYes,   kAny, kYes,  kYes,  "---1---",      kNoVideo},
    {kAny, 1,          kAny,   kYes,   kAny, kYes,  kAny,  "---1-1---",    kVideo},
    {kAny, 1,          kAny,   kNo,    kAny, kAny,  kAny,  "---2---",      kVideo},
    {kAny, 2,          kYes,   kYes,   kAny, kAny,  kAny,  "---3---",      kLoading},
    {kAny, 2,          kAny,   kAny,   kAny, kAny,  kAny,  "---4---",      kNoVideo},
    {kAny, 0,          kAny,   kAny,   kAny, kAny,  kAny,  nullptr,        kVideo},
};

// The `local` row must stay above the sharer rows: it keeps a student's own video on their tile
// even while their shared camera is shown. "---1-2---" is then reached only by another student who
// is the sharer but whose share is not shown.
const SCameraStateRow kStudentByStudent[] = {
    {kNo,  kAnyCamera, kAny,   kAny,   kAny, kAny,  kAny,  "---5---",      kNoVideo},
    {kAny, 1,          kAny,   kYes,   kYes, kAny,  kAny,  "---1---",      kVideo},
    {kAny, 1,          kAny,   kYes,   kAny, kNo,   kAny,  "---1---",      kVideo},
    {kAny, 1,          kAny,   kYes,   kAny, kYes,  kYes,  "---1-1---",    kNoVideo},
    {kAny, 1,          kAny,   kYes,   kAny, kAny,  kAny,  "---1-2---",    kVideo},
    {kAny, 1,          kAny,   kNo,    kAny, kAny,  kAny,  "---2---",      kVideo},
    {kAny, 2,          kAny,   kYes,   kAny, kAny,  kAny,  "---3---",      kNoVideo},
    {kAny, 2,          kAny,   kNo,    kAny, kAny,  kAny,  "---4---",      kNoVideo},
    {kAny, 0,          kAny,   kAny,   kAny, kAny,  kAny,  nullptr,        kVideo},
};
// clang-format on

bool Matches(ETri want, bool value) { return want == kAny || (want == kYes) == value; }

bool Matches(const SCameraStateRow& row, const SCameraStateInput& in)
{
    return Matches(row.online, in.online) && (row.camera == kAnyCamera || row.camera == in.camera) &&
        Matches(row.opening, in.opening) && Matches(row.started, in.started) && Matches(row.local, in.local) &&
        Matches(row.sharer, in.sharer) && Matches(row.sharedCameraShown, in.sharedCameraShown);
}

// The row count is deduced from the array, so rows can be added without updating a number. The
// returned pointer refers to a constant table and stays valid.
template <size_t N>
const SCameraStateRow* FirstMatch(const SCameraStateRow (&rows)[N], const SCameraStateInput& in)
{
    for (const SCameraStateRow& row : rows)
        if (Matches(row, in))
            return &row;
    return nullptr;
}

}  // namespace

bool LookUpCameraState(ECameraTable table, const SCameraStateInput& in, STilePictures& pictures, const char*& marker)
{
    // Stays null for a table value outside the enum, which then ends as "no match".
    const SCameraStateRow* row = nullptr;
    switch (table) {
    case kTeacherTileByTeacher:
        row = FirstMatch(kTeacherByTeacher, in);
        break;
    case kTeacherTileByStudent:
        row = FirstMatch(kTeacherByStudent, in);
        break;
    case kStudentTileByTeacher:
        row = FirstMatch(kStudentByTeacher, in);
        break;
    case kStudentTileByStudent:
        row = FirstMatch(kStudentByStudent, in);
        break;
    }
    // Must come before the writes below, so that a false result leaves both outputs untouched.
    if (!row || !row->marker)
        return false;
    pictures = row->pictures;
    marker = row->marker;
    return true;
}
