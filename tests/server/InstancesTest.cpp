#include "server/ServerTestSupport.h"
