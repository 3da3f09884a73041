// Public header of the script class library.
#pragma once

#include "classes/class_builder.h"
#include "classes/component.h"
#include "classes/events.h"
#include "classes/object_model.h"
#include "classes/main_queue.h"
#include "classes/registry.h"
#include "classes/thread.h"
