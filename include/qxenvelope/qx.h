// The whole modern API of qxenvelope.
#pragma once

#include <qxenvelope/bytes.h>
#include <qxenvelope/envelope.h>
#include <qxenvelope/error.h>
#include <qxenvelope/format.h>
#include <qxenvelope/key.h>
#include <qxenvelope/key_ring.h>
#include <qxenvelope/session.h>
#include <qxenvelope/text.h>
#include <qxenvelope/version.h>
#include <qxenvelope/wipe.h>
