#pragma once

#include <QString>

#include <map>
#include <vector>

// What the development server's request log (its --tarvo-log file: each request's XML text and a
// line feed) says the client asked of the list providers.

// The parameters of each DATASETFETCH of the provider, in order, by name.
std::vector<std::map<QString, QString>> ListFetches(const QString &ALogFile,
                                                    const QString &AProvider);
// The tasks whose root element is ARoot, each as its attributes by name (the job's own left out).
std::vector<std::map<QString, QString>> LoggedTasks(const QString &ALogFile, const QString &ARoot);
