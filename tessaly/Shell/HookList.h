#pragma once

// Every struct the composition root fills, with its list of members, by the area it wires.
#include "tessaly/Shell/HookListCapture.h"
#include "tessaly/Shell/HookListDelegate.h"
#include "tessaly/Shell/HookListFeatures.h"
#include "tessaly/Shell/HookListMembers.h"
#include "tessaly/Shell/HookListPanel.h"
