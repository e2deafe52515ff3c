/*
 * Stores each answer with the thread it arrived on, under the lock that Answers() and
 * AnswerCount() also take.
 */
#include "classroom/tests/fake_host.h"

#include "common/ui_task_queue.h"

void CFakeClassroomHost::_Add(const char* handler, bool ok, const std::string& message)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_answers.push_back({handler, ok, message, IsUiThread()});
}
