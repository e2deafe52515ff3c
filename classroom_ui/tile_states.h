// What a video tile shows of a user's camera: the three state pictures of
// the tile's control region (no video, loading, placeholder) and the marker
// of its log line, chosen by the first matching row of a table. Four tables:
// the teacher's tile and a student's tile, each as the teacher and as a
// student sees it.
#pragma once

// Visibilities of "img_novideo", "img_loading" and "wnd_video_ocupy".
struct STilePictures {
    bool noVideo;
    bool loading;
    bool placeholder;
};

// The state a table row is matched against.
struct SCameraStateInput {
    bool online = false;  // the user's main stream is in the channel
    int camera = 0;  // 1 open, 2 closed, 0 not reported
    bool opening = false;  // the camera should be on (the model's camera allowance)
    bool started = false;  // the class has started
    bool local = false;  // the tile shows the user of this program
    bool sharer = false;  // the tile's student is the one the student share names
    bool sharedCameraShown = false;  // that share is on, of the student's camera, shown to the viewer
};

enum ECameraTable {
    kTeacherTileByTeacher,
    kTeacherTileByStudent,
    kStudentTileByTeacher,
    kStudentTileByStudent,
};

// The pictures and log marker of the first matching row; false when no row
// matches or the row changes nothing (a camera not reported yet).
bool LookUpCameraState(ECameraTable table, const SCameraStateInput& in, STilePictures& pictures, const char*& marker);
