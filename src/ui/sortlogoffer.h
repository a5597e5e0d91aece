#pragma once

#include "log/sessionlog.h"
#include "platform/places.h"

class QSettings;
class QWidget;

namespace dialtally {

// After the first load of the session log: a log whose sessions do not stand in the order of
// their start (written by an older version, or edited) is offered to be put in order
// (SortSessionLog, which keeps "SesLog.bak"). The offer is made once: the answer is remembered in
// the settings store ("Run/bSortLogOffered"), whatever it was. True when the log was rewritten,
// so that the caller loads it again.
bool OfferSortLog(QWidget* parent, const Places& places, const SessionList& sessions,
                  QSettings* store);

} // namespace dialtally
