/*
 * Maps the words "95", "98" and "other" to the emulated system's dialect and back; any other word
 * gives no dialect.
 */
#include "platform/system.h"

namespace dialtally {

std::optional<Dialect> ParseSystemName(const QString& name)
{
    // Matching is exact and case-sensitive, so "OTHER" or " 95" gives no dialect.
    if (name == QLatin1String("95"))
        return Dialect::Windows95;
    if (name == QLatin1String("98"))
        return Dialect::Windows98;
    if (name == QLatin1String("other"))
        return Dialect::Other;
    return std::nullopt;
}

QString SystemName(Dialect dialect)
{
    switch (dialect) {
    case Dialect::Windows95:
        return QStringLiteral("95");
    case Dialect::Windows98:
        return QStringLiteral("98");
    case Dialect::Other:
        break;
    }
    // Other breaks out of the switch to here, and so does any number outside the enum, so every
    // such value reads back as "other".
    return QStringLiteral("other");
}

} // namespace dialtally
