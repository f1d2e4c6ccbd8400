/*
 * Checks that RaiseLastOSErrorEx turns the two cryptographic provider codes into a plain Exception
 * with a fixed localized message, and any other last OS error into EOSError, whose message gives
 * the code and the system's description.
 */
#include "basalt/utils/OSErrorHandler.h"

#include "platform/core/Exception.h"
#include "platform/os/OSError.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(OSErrorHandlerTest, RaiseLastOSErrorEx)
{
    struct Row
    {
        const char *name;
        uint32_t code;
        const char *className;
        QString message;
    };
    const Row rows[] = {
            {"provider product not installed",
             CRYPT_E_PRODUCT_NOT_INSTALLED,
             "Exception",
             QStringLiteral("Это действие допускается только при установленном клиенте TSP и "
                            "OCSP. Возможно, лицензия на эти продукты истекла.")},
            {"provider type not defined",
             NTE_PROV_TYPE_NOT_DEF,
             "Exception",
             QStringLiteral("Тип поставщика не определен.")},
            {"any other system error",
             ENOENT,
             "EOSError",
             QStringLiteral("System Error.  Code: 2.\r\nNo such file or directory")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // RaiseLastOSErrorEx reads the code set here; the unsigned row code is cast to the int
        // that SetLastOSError takes.
        SetLastOSError(static_cast<int>(row.code));
        try {
            RaiseLastOSErrorEx();
        } catch (const Exception &e) {
            EXPECT_STREQ(e.ClassName(), row.className);
            EXPECT_EQ(e.Message(), row.message);
        }
    }
}

} // namespace
