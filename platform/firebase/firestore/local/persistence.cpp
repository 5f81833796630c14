#include "platform/firebase/firestore/local/persistence.h"
