// The folders a parameter set works in. Relative names of a set (the image
// list, GenericFileName, "tmp", the trace files "stdout.txt" and
// "stderr.txt") are taken in its working folder, whatever the process's
// current folder is:
//
// - the working folder is the folder of the parameter file, unless WorkDir
//   names another one (a relative WorkDir is taken from the parameter file's
//   folder);
// - relative entries of the image list are taken from ImageDir when it is
//   set (a relative ImageDir is taken from the parameter file's folder too),
//   else from the working folder.
//
// A set without a file of its own (FileName empty or "New") has the current
// folder in place of the parameter file's folder.
#pragma once

#include "params/ParamSet.h"

#include <string>

// The absolute folder of the parameter file of the set (see above).
std::string ParamFileFolder(const ParamSet& set);
// The absolute working folder of the set.
std::string WorkingFolder(const ParamSet& set);
// The absolute folder relative list entries are taken from: ImageDir when
// set, else the working folder.
std::string ImagesFolder(const ParamSet& set);
// The name under which an image of the list is opened. An entry that is an
// absolute path, the "missing" entry, a name in a driver's syntax
// ("NETCDF:...", "HDF5:...") or any entry of a set without ImageDir is
// returned unchanged (it is opened from the working folder); other entries
// are joined to ImagesFolder(set).
std::string ImageOpenName(const ParamSet& set, const std::string& entry);
// The absolute, normalised form of a file name, taken from the current
// folder when relative; the name unchanged when the current folder cannot be
// read.
std::string AbsoluteName(const std::string& name);
