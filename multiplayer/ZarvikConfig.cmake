# The CMake package of the Zarvik library: find_package(Zarvik) gives the imported target
# Zarvik::Zarvik (the shared library with its header folder).
include("${CMAKE_CURRENT_LIST_DIR}/ZarvikTargets.cmake")
