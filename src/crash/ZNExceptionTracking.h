#pragma once

#include "ZNStackList.h"

#include <QString>

#include <exception>
#include <typeinfo>

// Records the raising thread's stack at every throw, so that a report made
// where the exception is finally caught can still say where it came from.
// The record is kept per thread: the last throw of each thread.
class TZNExceptionTracking
{
public:
    static void Start();
    static void Stop();
    static bool Active();
    // Whether throws can be seen at all in this build (not under sanitizers,
    // whose runtimes hook the same place).
    static bool Available();

    struct TThrow
    {
        const std::type_info *Type = nullptr;
        std::uintptr_t Address = 0; // where the throw was made
        TZNStackList Stack;
    };
    // The calling thread's last throw, or an empty record.
    static TThrow LastThrow();
};

// The readable name of a type, as the compiler writes it in the source.
QString ZNTypeName(const std::type_info &AType);

// The class and message of a raised object. Objects that are not
// std::exception have only a class name.
struct TZNRaisedObject
{
    QString ClassName;
    QString Message;
    bool IsException = true;
    std::uintptr_t Address = 0;
    TZNStackList Stack; // at the throw; empty when it was not recorded
    std::exception_ptr Object; // the raised object itself, when there is one

    // Call inside a catch block or with a caught exception. The recorded
    // throw of the calling thread is taken when its type matches.
    static TZNRaisedObject FromException(const std::exception_ptr &AException);
    static TZNRaisedObject FromException(const std::exception_ptr &AException, const TZNExceptionTracking::TThrow &AThrow);
};
