#pragma once

#include "platform/places.h"

#include <QString>

namespace dialtally {

// A file that the user names for an output (the export, the graph, the report, a tariff file)
// must never be one of the program's own files: the session log, its backup, the settings file
// or any file of the Windows folder (the logger's data file, its work file and journal, its
// settings). Each is recognised by identity, device and inode after links, so that another name
// or a link for it is refused as well; a file that does not exist yet by its folder's identity
// and its name, and anything in the Windows folder by that folder's identity.
//
// True when path may be written; otherwise false with the message in error:
// Cannot write "<path>": it is the session log; choose another file
bool CheckOutputPath(const Places& places, const QString& path, QString* error);

} // namespace dialtally
