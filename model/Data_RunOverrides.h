// Overrides of one run, taken from the environment, for development and test runs that
// must not touch the user's own configuration:
//   TOVRA_CONFIG_DIR        the folder that holds the configuration file (and the receipt
//                           folders beside it) instead of the user's own
//   TOVRA_SERVER_BASE_URL   the event server base URL used in place of the configured one,
//                           for this run only: the configuration file keeps its own
// Start-up reads them once (FromEnvironment) and applies what is set.
#pragma once

#include <QString>

struct TRunOverrides {
    QString ConfigFolder;      // absolute and cleaned; "" when not set
    QString ServerBaseURL;     // trimmed, without trailing "/"; "" when not set
    QString Problem;           // why a value that was set is not used; "" when none

    bool HasConfigFolder() const { return !ConfigFolder.isEmpty(); }
    bool HasServerBaseURL() const { return !ServerBaseURL.isEmpty(); }

    // Reads the two variables. An empty variable counts as not set. A server URL that is
    // not http:// or https:// with a host, or that carries credentials, a query or a
    // fragment, is not used (Problem says so).
    static TRunOverrides FromEnvironment();
    static TRunOverrides FromValues(const QString& configFolder, const QString& serverBaseUrl);
};
