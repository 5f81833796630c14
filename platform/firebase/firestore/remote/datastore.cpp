#include "platform/firebase/firestore/remote/datastore.h"
