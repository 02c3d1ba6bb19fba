#pragma once

// Descriptor table of the POSIX bridge: an ordered map from a 16-bit
// descriptor number to a File. Created once at service start.

#include <stdint.h>

#include "storage.h"

#define FILE_TREE_ORDER 4 // keys per node

typedef struct FileTreeNode FileTreeNode;

// B+ tree: keys in every node, values in the leaves, leaves chained in order.
typedef struct {
    FileTreeNode* root;
    uint32_t count;
} FileTree;

typedef struct {
    Storage* storage;
    FileTree files;
} StoragePosix;

// Creates the one table; a second creation is a fatal check.
void storage_posix_api_init(Storage* storage);
StoragePosix* storage_posix_api_get(void);

void file_tree_init(FileTree* tree);
void file_tree_clear(FileTree* tree);
// Adds or replaces the entry of a descriptor.
void file_tree_set(FileTree* tree, uint16_t fd, File* file);
// The File of a descriptor, or null.
File* file_tree_get(const FileTree* tree, uint16_t fd);
// Removes a descriptor; false when it was not there.
bool file_tree_erase(FileTree* tree, uint16_t fd);
uint32_t file_tree_size(const FileTree* tree);
// Smallest descriptor not in the table, from 0.
uint16_t file_tree_first_free(const FileTree* tree);
