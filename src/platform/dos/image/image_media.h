#pragma once
// The disk-image kind's work on whole image files, for the command line: a formatted, empty
// image made, and an image's disk written into another container. Either writes the new file
// beside under a temporary name, syncs it and links it into place only if no file of that
// name exists; on any failure nothing is left.
#include <cstddef>

// Makes `path` a formatted, empty image in the container its extension names (.fdi .d88 .nfd
// .fdd .hdm .img for floppies; .hdi .nhd .hdd .vhd .img for hard disks). `type` is "2HD" (the
// default for a floppy), "1.44M", "640K" or "720K", or for a hard disk its size in MB from 5
// to 2047. 0, or -1 with one line in `why`.
int make_disk_image(const char* path, const char* type, char* why, size_t why_size);

// Writes the disk of the image `in` ("FILE", or "FILE:N" for disk N of a file that holds
// several) into the new file `out`, sector for sector in the container out's extension names.
// A D88 file of several disks goes whole into a D88. 0, or -1 with one line in `why`.
int convert_disk_image(const char* in, const char* out, char* why, size_t why_size);
