#include "control/loggingplaces.h"

#include "platform/folders.h"
#include "platform/registry.h"

namespace dialtally {

LoggingPlaces LoggingPlacesFor(const Places& places)
{
    LoggingPlaces logging;
    logging.registryFile = SystemRegistryFile(places.windowsDir);
    logging.loggerProgram = ShippedFile(QStringLiteral("dtallywr"));
    // The logger started from here writes where this program reads and registers where this
    // program looks for it, whatever its environment.
    // The dialect goes with them: the autostart entry that the logger writes names it too.
    logging.loggerArguments = PlaceArguments(places);
    if (!places.runtimeDirGiven)
        logging.loggerArguments << QStringLiteral("--runtime-dir") << places.runtimeDir;
    logging.workingDir = places.programDir;
    logging.loggerRegistry = places.runtimeDir;
    return logging;
}

} // namespace dialtally
