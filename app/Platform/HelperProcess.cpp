#include "app/Platform/HelperProcess.hpp"

#include <QProcess>
#include <QStringList>

namespace qg {

HelperResult runHelper(const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
    HelperResult result;
    if (arguments.empty()) {
        result.started = false;
        result.error = "no program to run";
        return result;
    }
    QStringList rest;
    for (size_t i = 1; i < arguments.size(); ++i) rest << QString::fromStdString(arguments[i]);
    QProcess process;
    process.setProgram(QString::fromStdString(arguments.front()));
    process.setArguments(rest);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(static_cast<int>(limit.count()))) {
        result.started = false;
        result.error = arguments.front() + " could not be started: " + process.errorString().toStdString();
        return result;
    }
    if (!process.waitForFinished(static_cast<int>(limit.count()))) {
        process.kill();
        process.waitForFinished(1000);
        result.started = false;
        result.error = arguments.front() + " did not finish within " + std::to_string(limit.count() / 1000) + " s";
        return result;
    }
    result.output = QString::fromUtf8(process.readAllStandardOutput()).toStdString();
    result.error = QString::fromUtf8(process.readAllStandardError()).toStdString();
    if (process.exitStatus() == QProcess::CrashExit) {
        result.exitCode = -1;
        if (result.error.empty()) result.error = arguments.front() + " crashed";
    } else {
        result.exitCode = process.exitCode();
    }
    return result;
}

}  // namespace qg
