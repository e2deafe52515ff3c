// What the classroom objects need of the program's application controller,
// which implements this interface and registers itself at start-up (tests
// register a fake). It is also the program's web API host: the web API core
// asks it for the request engine, the response runner and the request cookie;
// the class web API asks it for the room model and hands it the login
// answers; the room model asks it for the user's identity.
#pragma once

#include <memory>
#include <string>

#include "webapi/web_api_host.h"

class CRoomModel;

class IClassroomHost : public IWebApiHost {
public:
    ~IClassroomHost() override = default;

    // 1 for the teacher, any other value for a student.
    virtual int GetIdentity() = 0;
    // The program's room model; null when it has none (yet, or any more).
    virtual CRoomModel* GetRoomModel() = 0;
    // The room model's request cookie; empty without a room model.
    std::string GetRequestCookie() override;

    // The login logic's answer handlers, called on the UI thread. ok false
    // with an empty message: no usable answer (transport failure, no JSON,
    // nothing in it); otherwise message is the server's own text.
    virtual void OnQueryClassInfoAnswer(bool ok, const std::string& message) = 0;
    virtual void OnStartClassAnswer(bool ok, const std::string& message) = 0;
    virtual void OnFinishClassAnswer(bool ok, const std::string& message) = 0;
};

// The registered host, or empty. Thread-safe; a caller keeps the returned
// reference for as long as it uses the host.
std::shared_ptr<IClassroomHost> GetClassroomHost();
// Registers (or, with an empty pointer, removes) the program's host, also as
// its web API host.
void SetClassroomHost(std::shared_ptr<IClassroomHost> host);

// Set when the class's "class_size" is 2: the small-class layouts apply.
// Written once by the controller while it reads the command line, before any
// other thread runs; read everywhere afterwards.
extern bool g_bLcLayout;
