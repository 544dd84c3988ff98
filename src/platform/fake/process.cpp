#include "platform/fake/process.hpp"
