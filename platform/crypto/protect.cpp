#include "platform/crypto/protect.h"
