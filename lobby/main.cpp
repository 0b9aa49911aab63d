#include "agonesallocator.h"
#include "lobbycommandline.h"
#include "lobbylog.h"
#include "lobbyserver.h"
#include "worldlist.h"

#include <QCoreApplication>
#include <memory>

namespace {

// Cannot listen, or cannot read what mutual TLS needs: a service manager restarting on failure
// tries again.
constexpr int startFailureStatus = 1;

} // namespace

int main(int argc, char* argv[]) {
    const LobbyCommandLine commandLine = parseLobbyCommandLine(argumentsOf(argc, argv));
    if (commandLine.action == LobbyCommandLine::Action::Exit) {
        printExitText(commandLine.text, commandLine.textIsError);
        return commandLine.exitStatus;
    }
    // The lobby keeps nothing worth saving: SIGTERM ends it at once, as it does by default.
    const LobbyOptions& options = commandLine.options;
    QCoreApplication application(argc, argv);

    std::unique_ptr<Placer> placer;
    if (options.agones) {
        QString error;
        AgonesAllocator* allocator = AgonesAllocator::create(*options.agones, error);
        if (!allocator) {
            writeLobbyLog(QStringLiteral("Error: %1").arg(error));
            return startFailureStatus;
        }
        placer.reset(allocator);
        writeLobbyLog(QStringLiteral("Allocating worlds of fleet %1 from %2")
                          .arg(options.agones->fleet, options.agones->allocator.toString()));
    } else {
        placer = std::make_unique<WorldList>(options.worlds);
    }
    LobbyServer server(*placer);
    if (!server.listen(options.listen)) {
        writeLobbyLog(QStringLiteral("Error: cannot listen: %1").arg(server.errorString()));
        return startFailureStatus;
    }
    writeLobbyLog(QStringLiteral("Lobby is listening on %1").arg(addressWithPort(options.listen.address, options.listen.port)));
    return QCoreApplication::exec();
}
