/*
 * Holds the one shared instance, whose pointer starts null until assigned.
 */
#include "plot/PlotPorts.h"

PlotPorts plotPorts;
