#pragma once

/** Turns SIGTERM and SIGINT into the application's quit request (systemRequestedQuit).

    No desktop shell asks this process to quit: the service manager or a terminal sends a signal
    instead. Handling it as a quit request lets shutdown run, so the edit is saved and the
    temporary files are removed. The signal only writes a byte to a pipe; the message loop reads it
    and asks the application to quit on the message thread.

    Call install() on the message thread before the message loop runs; uninstall() restores the
    default handling.
*/
namespace QuitSignals
{
    void install();
    void uninstall();
}
