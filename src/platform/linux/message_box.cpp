/*
 * Shows a message through a provider function installed at run time or, when none is set, as one
 * line on standard error. The provider sits in an atomic pointer, so it can be swapped while other
 * threads show messages.
 */
#include "platform/message_box.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace QEL {
namespace {

std::atomic<MessageBoxProvider> g_provider{nullptr};

void WriteMessageBoxToStandardError(const char* title, const char* text, MessageBoxIcon icon) {
    // Example: Error, "Save", "Disk full" gives "[error box: Save] Disk full".
    std::string line = icon == MessageBoxIcon::Error ? "[error box: " : "[message box: ";
    line += title;
    line += "] ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace

void ShowPlatformMessageBox(const char* title, const char* text, MessageBoxIcon icon) {
    if (!title) title = "";
    if (!text) text = "";
    MessageBoxProvider provider = g_provider.load(std::memory_order_acquire);
    if (provider) {
        provider(title, text, icon);
    } else {
        WriteMessageBoxToStandardError(title, text, icon);
    }
}

MessageBoxProvider SetMessageBoxProvider(MessageBoxProvider provider) {
    return g_provider.exchange(provider, std::memory_order_acq_rel);
}

} // namespace QEL
