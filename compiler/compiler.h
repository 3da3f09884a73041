// Public header of the compiler library.
#pragma once
