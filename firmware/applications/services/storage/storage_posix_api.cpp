#include "storage_posix_api.h"

#include <stdlib.h>
#include <string.h>

// One spare slot lets a node overflow by one key before it splits.
struct FileTreeNode {
    bool leaf;
    uint8_t count; // keys in use
    uint16_t keys[FILE_TREE_ORDER + 1];
    FileTreeNode* children[FILE_TREE_ORDER + 2]; // inner nodes: count + 1 children
    File* values[FILE_TREE_ORDER + 1]; // leaves: one value per key
    FileTreeNode* next; // leaves: next leaf in key order
};

static StoragePosix* storage_posix = NULL;

void storage_posix_api_init(Storage* storage) {
    kivo_check(storage_posix == NULL);
    storage_posix = (StoragePosix*)malloc(sizeof(StoragePosix));
    storage_posix->storage = storage;
    file_tree_init(&storage_posix->files);
}

StoragePosix* storage_posix_api_get(void) {
    return storage_posix;
}

// Tree -----------------------------------------------------------------------------

static FileTreeNode* file_tree_node_alloc(bool leaf) {
    FileTreeNode* node = (FileTreeNode*)malloc(sizeof(FileTreeNode));
    memset(node, 0, sizeof(FileTreeNode));
    node->leaf = leaf;
    return node;
}

static void file_tree_node_free(FileTreeNode* node) {
    if(!node) return;
    if(!node->leaf) {
        for(uint8_t i = 0; i <= node->count; i++) {
            file_tree_node_free(node->children[i]);
        }
    }
    free(node);
}

void file_tree_init(FileTree* tree) {
    tree->root = NULL;
    tree->count = 0;
}

void file_tree_clear(FileTree* tree) {
    file_tree_node_free(tree->root);
    file_tree_init(tree);
}

// Child of an inner node that covers the key: keys equal to a separator go right.
static uint8_t file_tree_child_index(const FileTreeNode* node, uint16_t fd) {
    uint8_t index = 0;
    while(index < node->count && fd >= node->keys[index]) index++;
    return index;
}

static FileTreeNode* file_tree_find_leaf(const FileTree* tree, uint16_t fd) {
    FileTreeNode* node = tree->root;
    while(node && !node->leaf) {
        node = node->children[file_tree_child_index(node, fd)];
    }
    return node;
}

File* file_tree_get(const FileTree* tree, uint16_t fd) {
    const FileTreeNode* leaf = file_tree_find_leaf(tree, fd);
    if(!leaf) return NULL;
    for(uint8_t i = 0; i < leaf->count; i++) {
        if(leaf->keys[i] == fd) return leaf->values[i];
    }
    return NULL;
}

// Splits an overfull node; returns the new right sibling and its separator.
static FileTreeNode* file_tree_split(FileTreeNode* node, uint16_t* separator) {
    FileTreeNode* right = file_tree_node_alloc(node->leaf);
    uint8_t keep = (FILE_TREE_ORDER + 1) / 2;

    if(node->leaf) {
        // the separator is copied up; the right leaf keeps it
        right->count = node->count - keep;
        memcpy(right->keys, &node->keys[keep], right->count * sizeof(uint16_t));
        memcpy(right->values, &node->values[keep], right->count * sizeof(File*));
        node->count = keep;
        right->next = node->next;
        node->next = right;
        *separator = right->keys[0];
    } else {
        // the separator moves up; it is in neither half
        *separator = node->keys[keep];
        right->count = node->count - keep - 1;
        memcpy(right->keys, &node->keys[keep + 1], right->count * sizeof(uint16_t));
        memcpy(right->children, &node->children[keep + 1], (right->count + 1) * sizeof(FileTreeNode*));
        node->count = keep;
    }
    return right;
}

// Inserts below node; returns a new right sibling when node had to split.
static FileTreeNode*
    file_tree_insert(FileTree* tree, FileTreeNode* node, uint16_t fd, File* file, uint16_t* separator) {
    if(node->leaf) {
        uint8_t index = 0;
        while(index < node->count && node->keys[index] < fd) index++;
        if(index < node->count && node->keys[index] == fd) {
            node->values[index] = file;
            return NULL;
        }
        memmove(&node->keys[index + 1], &node->keys[index], (node->count - index) * sizeof(uint16_t));
        memmove(&node->values[index + 1], &node->values[index], (node->count - index) * sizeof(File*));
        node->keys[index] = fd;
        node->values[index] = file;
        node->count++;
        tree->count++;
    } else {
        uint8_t index = file_tree_child_index(node, fd);
        uint16_t child_separator;
        FileTreeNode* child_right =
            file_tree_insert(tree, node->children[index], fd, file, &child_separator);
        if(!child_right) return NULL;
        memmove(&node->keys[index + 1], &node->keys[index], (node->count - index) * sizeof(uint16_t));
        memmove(
            &node->children[index + 2],
            &node->children[index + 1],
            (node->count - index) * sizeof(FileTreeNode*));
        node->keys[index] = child_separator;
        node->children[index + 1] = child_right;
        node->count++;
    }

    if(node->count <= FILE_TREE_ORDER) return NULL;
    return file_tree_split(node, separator);
}

void file_tree_set(FileTree* tree, uint16_t fd, File* file) {
    if(!tree->root) tree->root = file_tree_node_alloc(true);

    uint16_t separator;
    FileTreeNode* right = file_tree_insert(tree, tree->root, fd, file, &separator);
    if(right) {
        // the tree grows at the top
        FileTreeNode* root = file_tree_node_alloc(false);
        root->count = 1;
        root->keys[0] = separator;
        root->children[0] = tree->root;
        root->children[1] = right;
        tree->root = root;
    }
}

// Separators stay as they are: a leaf may run below half full, the order of
// the keys still holds.
bool file_tree_erase(FileTree* tree, uint16_t fd) {
    FileTreeNode* leaf = file_tree_find_leaf(tree, fd);
    if(!leaf) return false;
    for(uint8_t i = 0; i < leaf->count; i++) {
        if(leaf->keys[i] != fd) continue;
        memmove(&leaf->keys[i], &leaf->keys[i + 1], (leaf->count - i - 1) * sizeof(uint16_t));
        memmove(&leaf->values[i], &leaf->values[i + 1], (leaf->count - i - 1) * sizeof(File*));
        leaf->count--;
        tree->count--;
        return true;
    }
    return false;
}

uint32_t file_tree_size(const FileTree* tree) {
    return tree->count;
}

uint16_t file_tree_first_free(const FileTree* tree) {
    const FileTreeNode* leaf = tree->root;
    while(leaf && !leaf->leaf) leaf = leaf->children[0];

    uint32_t expected = 0;
    for(; leaf; leaf = leaf->next) {
        for(uint8_t i = 0; i < leaf->count; i++) {
            if(leaf->keys[i] != expected) return (uint16_t)expected;
            expected++;
        }
    }
    return (uint16_t)expected;
}
