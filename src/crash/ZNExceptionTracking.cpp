#include "ZNExceptionTracking.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

QString ZNTypeName(const std::type_info &AType)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(AType.name(), nullptr, nullptr, &status),
                                                     &std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : AType.name());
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
    const std::type_info *type = AException.__cxa_exception_type();
    if (type)
        result.ClassName = ZNTypeName(*type);
    try {
        std::rethrow_exception(AException);
    } catch (const std::exception &e) {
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
