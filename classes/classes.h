// Public header of the script class library.
#pragma once
