/*
 * Defines the one shared DialogPorts object; its call starts out null.
 */
#include "ui/dialogs/DialogPorts.h"

DialogPorts dialogPorts;
