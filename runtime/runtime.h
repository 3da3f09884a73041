// Public header of the runtime function library.
#pragma once
