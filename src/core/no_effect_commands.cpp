// Commands for services this desktop platform does not have (augmented reality, accounts, in-app
// purchases, cloud data, speech, recording, sharing, mobile adverts, ...): each is accepted with
// any arguments, reports nothing and returns the fixed value of its group.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"

namespace QEL {

// Each entry of no_effect_commands.inc expands through one of these four macros into a command
// with the given name and parameter list; this form gives a body that does nothing.
#define QEL_NO_RESULT(key, args)                                                                             \
    void key args {}
// The int form returns the value written in the entry, so each command of that group reports its
// own fixed number.
#define QEL_INT_RESULT(key, args, value)                                                                     \
    int key args {                                                                                           \
        return value;                                                                                        \
    }
#define QEL_FLOAT_ZERO(key, args)                                                                            \
    float key args {                                                                                         \
        return 0.0f;                                                                                         \
    }
// Text results are made through NewCommandText like those of the working commands, here always
// from the empty string.
#define QEL_EMPTY_TEXT(key, args)                                                                            \
    char* key args {                                                                                         \
        return NewCommandText("");                                                                           \
    }
#include "core/no_effect_commands.inc"
#undef QEL_NO_RESULT
#undef QEL_INT_RESULT
#undef QEL_FLOAT_ZERO
#undef QEL_EMPTY_TEXT

void SHOWFULLSCREENADVERTADMOB_0_0() {}

void SHOWFULLSCREENADVERTCHARTBOOST_0_0() {}

void SHOWREWARDADADMOB_0_0() {}

void CREATEFULLSCREENADVERT_0_0() {}

// The notification's three texts are accepted and ignored.
void NOTIFICATIONCREATE_0_S_S_S(const char*, const char*, const char*) {}

// Nothing is looked up: the result is always made from the default given as the second argument,
// and the first argument is ignored.
char* LOADSHAREDVARIABLE_S_S_S(const char*, const char* defaultValue) {
    return NewCommandText(defaultValue);
}

void INAPPPURCHASEADDPRODUCTID_0_S_L(const char*, int type) {
    // The message appears at most once per run, on the first call with type 1; other types and
    // later calls return silently.
    static bool shown = false;
    if (type != 1 || shown) return;
    shown = true;
    ShowMessageBox(
        "Using InAppPurchaseAddProductID with type=1 is no longer supported. Use type=0 for consumables "
        "and then call InAppPurchaseResetPurchase to consume it");
}

} // namespace QEL
