#include "ZNExceptionTracking.h"

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define ZN_HAS_CXXABI
#endif

#include <cstdlib>
#include <memory>

namespace {

// The raised object's type, where the runtime tells it without a rethrow.
const std::type_info *ExceptionType(const std::exception_ptr &AException)
{
#ifdef __GLIBCXX__
    return AException.__cxa_exception_type();
#else
    return nullptr;
#endif
}

} // namespace

QString ZNTypeName(const std::type_info &AType)
{
#ifdef ZN_HAS_CXXABI
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(AType.name(), nullptr, nullptr, &status),
                                                     &std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : AType.name());
#else
    // Microsoft's runtime names types readably already.
    return QString::fromUtf8(AType.name());
#endif
}

TZNRaisedObject TZNRaisedObject::FromException(const std::exception_ptr &AException)
{
    return FromException(AException, TZNExceptionTracking::LastThrow());
}

TZNRaisedObject TZNRaisedObject::FromException(const std::exception_ptr &AException,
                                               const TZNExceptionTracking::TThrow &AThrow)
{
    TZNRaisedObject result;
    if (!AException)
        return result;
    result.Object = AException;
    const std::type_info *type = ExceptionType(AException);
    if (type)
        result.ClassName = ZNTypeName(*type);
    try {
        std::rethrow_exception(AException);
    } catch (const std::exception &e) {
        if (!type)
            result.ClassName = ZNTypeName(typeid(e));
        result.Message = QString::fromUtf8(e.what());
    } catch (...) {
        result.IsException = false;
    }
    // A throw made since (and caught) would have replaced the record: take it
    // only when it is of this exception's type.
    if (AThrow.Type && type && *AThrow.Type == *type) {
        result.Address = AThrow.Address;
        result.Stack = AThrow.Stack;
    }
    return result;
}
