// runtime/application/shutdown_list.h
//
// The shutdown list: objects deleted once the application image has
// returned, newest first.
#pragma once

// An object deleted after the application image has returned. Constructing
// it links it at the head of the list; its destructor unlinks it.
class ShutdownObject {
public:
    ShutdownObject();
    virtual ~ShutdownObject();
    ShutdownObject(ShutdownObject const&) = delete;
    ShutdownObject& operator=(ShutdownObject const&) = delete;

    ShutdownObject* next { nullptr };
};

extern "C" {
// Deletes every object on the list, newest first.
void DestroyShutdownObjects();
}
ShutdownObject* ShutdownListHead();
